{ Quicksort of an integer array, the middle element as pivot. }
program QuickSortDemo;

const
  N = 12;
type
  Table = array[1..N] of Integer;
const
  Data: Table = (42, 7, 19, 3, 88, 23, 5, 61, 14, 30, 2, 77);
var
  A: Table;
  I: Integer;

procedure Sort(L, R: Integer);
var
  I, J, Pivot, T: Integer;
begin
  I := L; J := R;
  Pivot := A[(L + R) div 2];
  repeat
    while A[I] < Pivot do Inc(I);
    while Pivot < A[J] do Dec(J);
    if I <= J then
    begin
      T := A[I]; A[I] := A[J]; A[J] := T;
      Inc(I); Dec(J);
    end;
  until I > J;
  if L < J then Sort(L, J);
  if I < R then Sort(I, R);
end;

begin
  A := Data;
  Sort(1, N);
  for I := 1 to N do Write(A[I], ' ');
  WriteLn;
end.
