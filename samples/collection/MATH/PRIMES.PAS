{ The primes below a limit, by the sieve of Eratosthenes. }
program Primes;

const
  Limit = 1000;
var
  Composite: array[2..Limit] of Boolean;
  I, J, Count: Integer;
begin
  FillChar(Composite, SizeOf(Composite), False);
  I := 2;
  while I * I <= Limit do
  begin
    if not Composite[I] then
    begin
      J := I * I;
      while J <= Limit do
      begin
        Composite[J] := True;
        Inc(J, I);
      end;
    end;
    Inc(I);
  end;
  Count := 0;
  for I := 2 to Limit do
    if not Composite[I] then Inc(Count);
  WriteLn(Count, ' primes below ', Limit);
end.
