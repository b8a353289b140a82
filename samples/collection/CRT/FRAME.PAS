{ Draw a double-lined frame with the box characters of code page 437. }
program FrameDemo;
uses Crt;

procedure Frame(X1, Y1, X2, Y2: Byte);
var
  I: Byte;
begin
  GotoXY(X1, Y1); Write(#201);
  for I := X1 + 1 to X2 - 1 do Write(#205);
  Write(#187);
  for I := Y1 + 1 to Y2 - 1 do
  begin
    GotoXY(X1, I); Write(#186);
    GotoXY(X2, I); Write(#186);
  end;
  GotoXY(X1, Y2); Write(#200);
  for I := X1 + 1 to X2 - 1 do Write(#205);
  Write(#188);
end;

begin
  ClrScr;
  TextColor(Yellow);
  Frame(10, 5, 70, 15);
  GotoXY(30, 10);
  Write('Framed at last');
  GotoXY(1, 20);
end.
