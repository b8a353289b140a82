{ Set the speed of a serial port by writing the divisor latch of
  its UART directly. The divisor is 115200 divided by the speed. }
program BaudDemo;

const
  Com1 = $3F8;

procedure SetBaud(Port: Word; Speed: LongInt);
var
  Divisor: Word;
  Lcr: Byte;
begin
  Divisor := 115200 div Speed;
  Lcr := Port[Port + 3];
  Port[Port + 3] := Lcr or $80;       { open the divisor latch }
  Port[Port] := Lo(Divisor);
  Port[Port + 1] := Hi(Divisor);
  Port[Port + 3] := Lcr and $7F;      { and close it again }
end;

begin
  SetBaud(Com1, 9600);
  Port[Com1 + 3] := $03;              { 8 data bits, no parity, 1 stop bit }
  WriteLn('COM1 runs at 9600 baud, 8N1.');
end.
