{ CRC-32 with a table of 256 entries built at start-up: one table
  look-up per byte instead of eight shifts. }
program Crc32Table;

var
  Table: array[0..255] of LongInt;

procedure BuildTable;
var
  I, Bit: Integer;
  C: LongInt;
begin
  for I := 0 to 255 do
  begin
    C := I;
    for Bit := 1 to 8 do
      if Odd(C) then C := (C shr 1) xor LongInt($EDB88320)
      else C := C shr 1;
    Table[I] := C;
  end;
end;

function Crc32(const S: string): LongInt;
var
  I: Integer;
  C: LongInt;
begin
  C := -1;
  for I := 1 to Length(S) do
    C := Table[Byte(C) xor Ord(S[I])] xor (C shr 8);
  Crc32 := not C;
end;

begin
  BuildTable;
  WriteLn('CRC-32 of "123456789": ', Crc32('123456789'));
end.
