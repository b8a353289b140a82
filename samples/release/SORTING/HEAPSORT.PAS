{ Heapsort: never worse than N log N and needs no extra memory. }
program HeapSortDemo;

const
  N = 10;
var
  A: array[1..N] of Integer;
  I, T, Last: Integer;

procedure Sift(Root, Last: Integer);
var
  Child, V: Integer;
begin
  V := A[Root];
  Child := 2 * Root;
  while Child <= Last do
  begin
    if (Child < Last) and (A[Child] < A[Child + 1]) then Inc(Child);
    if V >= A[Child] then Break;
    A[Root] := A[Child];
    Root := Child;
    Child := 2 * Root;
  end;
  A[Root] := V;
end;

begin
  for I := 1 to N do A[I] := (I * 37) mod 23;
  for I := N div 2 downto 1 do Sift(I, N);
  for Last := N downto 2 do
  begin
    T := A[1]; A[1] := A[Last]; A[Last] := T;
    Sift(1, Last - 1);
  end;
  for I := 1 to N do Write(A[I], ' ');
  WriteLn;
end.
