{ The shift state of the keyboard, read from the BIOS data area. }
program Shifts;

var
  Flags: Byte absolute $0040:$0017;

procedure Show(Mask: Byte; const Name: string);
begin
  if Flags and Mask <> 0 then Write(Name, ' ');
end;

begin
  Show($01, 'RightShift');
  Show($02, 'LeftShift');
  Show($04, 'Ctrl');
  Show($08, 'Alt');
  Show($10, 'ScrollLock');
  Show($20, 'NumLock');
  Show($40, 'CapsLock');
  Show($80, 'Insert');
  WriteLn;
end.
