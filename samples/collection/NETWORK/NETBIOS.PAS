{ Is a NetBIOS present? An invalid command must come back with
  error code 03h; without NetBIOS the vector points nowhere. }
program NetBiosCheck;
uses Dos;

type
  Ncb = record
    Command, RetCode, Lsn, Num: Byte;
    Rest: array[1..60] of Byte;
  end;
var
  N: Ncb;
  R: Registers;
  Vector: Pointer;
begin
  GetIntVec($5C, Vector);
  if Vector = nil then
  begin
    WriteLn('No NetBIOS.');
    Exit;
  end;
  FillChar(N, SizeOf(N), 0);
  N.Command := $7F;                 { not a command }
  R.ES := Seg(N);
  R.BX := Ofs(N);
  Intr($5C, R);
  if N.RetCode = $03 then
    WriteLn('NetBIOS is present.')
  else
    WriteLn('No NetBIOS (answer ', N.RetCode, ').');
end.
