{ CRC-32 of a file, the slow way: one bit at a time, reading the
  file one byte per call. Kept for reference; the table-driven
  version is many times faster. }
program OldCrc;

var
  F: file of Byte;
  B: Byte;
  Crc: LongInt;
  Bit: Integer;
begin
  if ParamCount < 1 then
  begin
    WriteLn('usage: OLDCRC file');
    Halt(1);
  end;
  Assign(F, ParamStr(1));
  Reset(F);
  Crc := -1;
  while not Eof(F) do
  begin
    Read(F, B);
    Crc := Crc xor B;
    for Bit := 1 to 8 do
      if Odd(Crc) then
        Crc := (Crc shr 1) xor LongInt($EDB88320)
      else
        Crc := Crc shr 1;
  end;
  Close(F);
  WriteLn('CRC-32: ', not Crc);
end.
