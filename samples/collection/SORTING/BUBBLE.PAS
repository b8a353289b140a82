{ Bubble sort of strings. Simple, and slow for anything but a
  handful of items; use QSORT.PAS for real lists. }
program BubbleDemo;

const
  N = 6;
var
  Names: array[1..N] of string[20];
  I, J: Integer;
  T: string[20];
  Swapped: Boolean;
begin
  Names[1] := 'Ostrava'; Names[2] := 'Bergen'; Names[3] := 'Lyon';
  Names[4] := 'Aarhus'; Names[5] := 'Turku'; Names[6] := 'Graz';
  I := N;
  repeat
    Swapped := False;
    for J := 1 to I - 1 do
      if Names[J] > Names[J + 1] then
      begin
        T := Names[J]; Names[J] := Names[J + 1]; Names[J + 1] := T;
        Swapped := True;
      end;
    Dec(I);
  until not Swapped;
  for I := 1 to N do WriteLn(Names[I]);
end.
