{ Send a string through COM1 with the BIOS serial service.
  Every character waits for the BIOS, so this cannot keep up with
  more than a few hundred characters a second. }
program OldPort;
uses Dos;

procedure SendChar(C: Char);
var
  R: Registers;
begin
  R.AH := $01;
  R.AL := Ord(C);
  R.DX := 0;        { COM1 }
  Intr($14, R);
  if R.AH and $80 <> 0 then
    WriteLn('time-out on COM1');
end;

procedure SendString(const S: string);
var
  I: Integer;
begin
  for I := 1 to Length(S) do
    SendChar(S[I]);
end;

begin
  SendString('ATZ'#13);
end.
