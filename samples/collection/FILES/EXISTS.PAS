{ Does a file exist? Ask for its attributes instead of opening it,
  so that read-only and hidden files are found as well. }
program ExistsDemo;
uses Dos;

function FileExists(const Name: string): Boolean;
var
  F: file;
  Attr: Word;
begin
  Assign(F, Name);
  GetFAttr(F, Attr);
  FileExists := (DosError = 0) and (Attr and (Directory or VolumeID) = 0);
end;

begin
  WriteLn('AUTOEXEC.BAT: ', FileExists('C:\AUTOEXEC.BAT'));
  WriteLn('C:\         : ', FileExists('C:\'));
end.
