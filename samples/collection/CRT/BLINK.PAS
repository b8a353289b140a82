{ Switch attribute bit 7 between blinking and bright backgrounds.
  With blinking off, sixteen background colours become available. }
program BlinkDemo;
uses Dos, Crt;

procedure SetBlink(On: Boolean);
var
  R: Registers;
begin
  R.AX := $1003;
  R.BL := Ord(On);
  Intr($10, R);
end;

var
  C: Byte;
begin
  for C := 8 to 15 do
  begin
    TextAttr := (C shl 4) or White;
    Write(' colour ', C:2, ' ');
  end;
  NormVideo;
  WriteLn;
  SetBlink(False);
  WriteLn('Bright backgrounds now; press Enter to blink again.');
  ReadLn;
  SetBlink(True);
end.
