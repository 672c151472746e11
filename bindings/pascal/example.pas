{ The Pascal kit against a scale: identify it, send a PLU file, read the
  records back and compare them with the file, convert a record both ways,
  and print why a failing call failed.

    example network:127.0.0.1:3001 examples/prices.txt [CLOSED-PORT]

  CLOSED-PORT, a port of 127.0.0.1 where nothing listens, adds a check that
  a refused connection is reported. 
  Exit code 0 when every step worked. }
program example;

{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$ENDIF}

uses
  SysUtils, Classes, scalelink;

const
  BufferSize = 2048;

var
  Failures: Integer = 0;
  Received: TStringList;
  LastCount: LongInt = 0;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then WriteLn('ok   ', What) else WriteLn('FAIL ', What);
  if not Ok then Inc(Failures);
end;

function LastError: string;
var
  Detail: array[0..1023] of AnsiChar;
begin
  scalelink_last_error_text(@Detail[0], SizeOf(Detail));
  Result := string(scalelink_error_name(scalelink_last_error)) + ': ' + string(PAnsiChar(@Detail[0]));
end;

{ The callbacks run on the thread of the transfer, with the library's
  calling convention. }
function OnMessage(aHandle: LongInt; aText: PAnsiChar; aKind: LongInt): LongInt;
  {$IF DEFINED(MSWINDOWS) AND DEFINED(CPU386)}stdcall{$ELSE}cdecl{$IFEND};
begin
  if (aKind = 1) and (aText <> nil) then LastCount := StrToIntDef(string(aText), LastCount);
  Result := 0;
end;

function OnData(aHandle: LongInt; aValue1: PtrInt; aValue2: LongInt): LongInt;
  {$IF DEFINED(MSWINDOWS) AND DEFINED(CPU386)}stdcall{$ELSE}cdecl{$IFEND};
var
  Text: AnsiString;
begin
  if (aValue1 <> 0) and (aValue2 > 0) then
  begin
    SetString(Text, PAnsiChar(aValue1), StrLen(PAnsiChar(aValue1)));
    Received.Text := Received.Text + string(Text);
  end;
  Result := 0;
end;

{ A record line in the form a write takes, as the library's bytes. }
function ToBytes(const TypeCode: LongInt; const Line: AnsiString): AnsiString;
var
  Bin: array[0..BufferSize - 1] of Byte;
  N: LongInt;
begin
  Result := '';
  if TypeCode = 207 then
    N := StrToBinPlu(PAnsiChar(Line), Length(Line), @Bin[0], SizeOf(Bin), ',')
  else
    N := StrToBinTare(PAnsiChar(Line), Length(Line), @Bin[0], SizeOf(Bin), ',');
  if N > 0 then SetString(Result, PAnsiChar(@Bin[0]), N);
end;

var
  Descriptor, FileName, Range: AnsiString;
  Header: TCMDHEADER;
  Lines: TStringList;
  Bin: array[0..BufferSize - 1] of Byte;
  TextOut: array[0..BufferSize - 1] of AnsiChar;
  WriteLine: array[0..BufferSize - 1] of AnsiChar;
  Tare: AnsiString;
  Room: array[0..4095] of Byte;
  I, Same, N: Integer;
begin
  Descriptor := ParamStr(1);
  FileName := ParamStr(2);
  Received := TStringList.Create;
  Lines := TStringList.Create;
  Lines.LoadFromFile(FileName);
  Lines.Delete(0); { the marker line }
  WriteLn('scalelink ', scalelink_version_string);
  Check(SizeOf(TCMDHEADER) = 8, 'the command header is 8 packed bytes');
  { Given more room, the library fills its own struct's size: a field of the
    wrong width in ours shows as a difference. }
  N := scalelink_type_info(0, Pscalelink_type_info_t(@Room[0]), SizeOf(Room));
  Check(N = SizeOf(Tscalelink_type_info_t), 'Tscalelink_type_info_t is ' + IntToStr(SizeOf(Tscalelink_type_info_t)) +
        ' bytes, the library''s ' + IntToStr(N));

  { Converters both ways: the tare weight is written in thousandths, read in units. }
  Tare := ToBytes(215, '3,250');
  Check((Length(Tare) = 6) and (Ord(Tare[1]) = 3) and (Ord(Tare[3]) = $FA), 'Tare 3,250 is 03 00 FA 00 00 00');
  N := BinToStrTare(PAnsiChar(Tare), Length(Tare), @TextOut[0], SizeOf(TextOut), ',');
  Check((N > 0) and (StrPas(PAnsiChar(@TextOut[0])) = '3,0.250,'), 'and reads back as ' + StrPas(PAnsiChar(@TextOut[0])));

  if ParamCount >= 3 then
  begin
    N := setup_line(PAnsiChar(AnsiString('network:127.0.0.1:' + ParamStr(3))), @OnMessage, @OnData, 0, 2);
    Check((N = 0) and (scalelink_last_error = SCALELINK_E_CONNECT_FAILED), 'a refused connection fails: ' + LastError);
  end;

  if setup_line(PAnsiChar(Descriptor), @OnMessage, @OnData, 0, 1) = 0 then
  begin
    WriteLn('FAIL cannot open ', Descriptor, ': ', LastError);
    Halt(1);
  end;
  Check(Check_Scale_type(1) = 6, 'the scale acknowledges the clock frame');
  Check(LoadTxtFile(PAnsiChar(FileName), 1, 0, 4) >= 0, 'sent ' + FileName);
  Check(LastCount = Lines.Count, IntToStr(LastCount) + ' of ' + IntToStr(Lines.Count) + ' lines went out');

  FillChar(Header, SizeOf(Header), 0);
  Check(StrToBinCmd('PLU,READ GE', 11, @Header, SizeOf(Header), ',') = 8, 'the header of a PLU range read');
  Range := '0,2147483647,0,0,0,0,0,0,0,0,0,0,0,0,';
  Received.Clear; { the loader hands its marker line to the data callback too }
  ProcStrStream(@Header, PAnsiChar(Range), Length(Range), @Bin[0], SizeOf(Bin), @TextOut[0], SizeOf(TextOut),
                1, 0, #9, ',');
  Check(Received.Count = Lines.Count, 'read ' + IntToStr(Received.Count) + ' PLU records back');
  Same := 0;
  for I := 0 to Received.Count - 1 do
  begin
    { What was read writes the same record as the file's line. }
    N := scalelink_read_to_write_form(207, PAnsiChar(AnsiString(Received[I])), Length(Received[I]),
                                      @WriteLine[0], SizeOf(WriteLine), ',');
    if (N > 0) and (I < Lines.Count) and
       (ToBytes(207, StrPas(PAnsiChar(@WriteLine[0]))) = ToBytes(207, AnsiString(Lines[I]))) then
      Inc(Same);
  end;
  Check(Same = Lines.Count, IntToStr(Same) + ' of them write the same bytes as the file''s lines');
  kill_line(1);

  Received.Free;
  Lines.Free;
  if Failures = 0 then WriteLn('all checks passed') else WriteLn(Failures, ' checks failed');
  if Failures <> 0 then Halt(1);
end.
