object Log: TLog
  Left = 21
  Top = 341
  Width = 345
  Height = 599
  BorderIcons = []
  Caption = 'Event List'
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  OnClose = FormClose
  PixelsPerInch = 96
  TextHeight = 13
  object lbEventList: TListBox
    Left = 0
    Top = 0
    Width = 337
    Height = 572
    Align = alClient
    Font.Color = clBlue
    Font.Height = -16
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ItemHeight = 20
    ParentFont = False
    TabOrder = 0
  end
  object timSave: TTimer
    Enabled = False
    Interval = 60000
    OnTimer = SaveLogsToFile
  end
  object ValWin1: TValWin
    RestoreSize = True
    OnScreen = False
    Timeout = 0
  end
end
