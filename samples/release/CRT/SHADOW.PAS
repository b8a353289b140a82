{ Give a window a shadow: the cells to its right and below keep
  their characters but take dark grey on black. Writes the colour
  text screen directly. }
program ShadowDemo;
uses Crt;

var
  Screen: array[1..25, 1..80] of record Ch: Char; Attr: Byte; end
    absolute $B800:$0000;

procedure Shadow(X1, Y1, X2, Y2: Byte);
var
  X, Y: Byte;
begin
  for Y := Y1 + 1 to Y2 + 1 do
    for X := X2 + 1 to X2 + 2 do
      if (Y <= 25) and (X <= 80) then Screen[Y, X].Attr := $08;
  for X := X1 + 2 to X2 + 2 do
    if (Y2 < 25) and (X <= 80) then Screen[Y2 + 1, X].Attr := $08;
end;

begin
  TextAttr := $1F;
  Window(20, 8, 60, 16);
  ClrScr;
  Window(1, 1, 80, 25);
  Shadow(20, 8, 60, 16);
  GotoXY(1, 24);
end.
