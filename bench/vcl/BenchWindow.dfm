object BenchWindow: TBenchWindow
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
  OnClose = FormClose
  OnShow = FormShow
  object lbLines: TListBox
    Left = 0
    Top = 0
    Width = 337
    Height = 570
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
    Interval = 600000
    OnTimer = SaveTimer
  end
end
