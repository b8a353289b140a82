{ Fibonacci numbers without recursion, up to the largest one that
  fits a LongInt. }
program FibDemo;

var
  A, B, T: LongInt;
  N: Integer;
begin
  A := 0;
  B := 1;
  N := 0;
  while B <= MaxLongInt - A do
  begin
    Inc(N);
    if N mod 5 = 0 then WriteLn('F(', N:2, ') = ', B);
    T := A + B;
    A := B;
    B := T;
  end;
  WriteLn('F(', N + 1, ') = ', B, ' is the last that fits.');
end.
