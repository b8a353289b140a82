{ Copy a file in large blocks with BlockRead and BlockWrite. }
program FileCopy;

const
  BufSize = 32768;
var
  Src, Dst: file;
  Buf: array[1..BufSize] of Byte;
  Got, Put: Word;
begin
  if ParamCount <> 2 then
  begin
    WriteLn('usage: FCOPY source target');
    Halt(1);
  end;
  Assign(Src, ParamStr(1));
  Reset(Src, 1);
  Assign(Dst, ParamStr(2));
  Rewrite(Dst, 1);
  repeat
    BlockRead(Src, Buf, BufSize, Got);
    BlockWrite(Dst, Buf, Got, Put);
  until (Got = 0) or (Put <> Got);
  Close(Src);
  Close(Dst);
  if Put <> Got then
    WriteLn('The disk is full.');
end.
