{ Hide and show the text cursor through the video BIOS.
  The cursor shape is a start and an end scan line; a start line
  with bit 5 set switches the cursor off. }
program CursorDemo;
uses Dos;

procedure SetCursorShape(StartLine, EndLine: Byte);
var
  R: Registers;
begin
  R.AH := $01;
  R.CH := StartLine;
  R.CL := EndLine;
  Intr($10, R);
end;

procedure HideCursor;
begin
  SetCursorShape($20, $00);
end;

procedure ShowCursor;
begin
  SetCursorShape($06, $07);  { the usual underline on a colour card }
end;

begin
  HideCursor;
  WriteLn('The cursor is gone. Press Enter.');
  ReadLn;
  ShowCursor;
  WriteLn('And back again.');
end.
