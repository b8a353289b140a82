{ CRC-16 as the archivers use it: reflected polynomial A001h,
  initial value 0, computed bit by bit without a table. }
program Crc16Demo;

function Crc16(var Data; Count: Word; Crc: Word): Word;
type
  Bytes = array[1..65520] of Byte;
var
  I, Bit: Word;
begin
  for I := 1 to Count do
  begin
    Crc := Crc xor Bytes(Data)[I];
    for Bit := 1 to 8 do
      if Odd(Crc) then
        Crc := (Crc shr 1) xor $A001
      else
        Crc := Crc shr 1;
  end;
  Crc16 := Crc;
end;

const
  Check: string[9] = '123456789';
var
  S: string[9];
begin
  S := Check;
  WriteLn('CRC-16 of "123456789" = ', Crc16(S[1], Length(S), 0));
  WriteLn('expected                 47933');
end.
