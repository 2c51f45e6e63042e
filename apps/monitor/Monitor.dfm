object Monitor: TMonitor
  Left = 560
  Top = 40
  BorderStyle = bsSingle
  Caption = 'Norvanta Monitor'
  ClientHeight = 392
  ClientWidth = 672
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object DralLog1: TDralLog
    Title = 'Monitor'
    History = 2
    Visible = True
    OnEvent = LogEvent
  end
  object UdpSvr1: TDralUdpSvr
    Bindings = <
      item
        IP = '127.0.0.1'
        Port = 47800
      end>
    OnUDPRead = UdpRead
    OnUDPEvent = UdpEvent
  end
  object pnCompass: TPanel
    Left = 8
    Top = 8
    Width = 200
    Height = 336
    BevelOuter = bvLowered
    object Compass1: TCompass
      Left = 6
      Top = 8
      Width = 188
      Height = 236
      Valid = False
      ArrowColour = clYellow
      FaceColour = 15780518
      TitleFont.Color = clNavy
      TitleFont.Height = -16
      TitleFont.Name = 'MS Sans Serif'
      TitleFont.Style = [fsBold]
      ValueFont.Color = clBlack
      ValueFont.Height = -20
      ValueFont.Name = 'MS Sans Serif'
      ValueFont.Style = [fsBold]
      UnitFont.Color = clBlack
      UnitFont.Height = -12
      UnitFont.Name = 'MS Sans Serif'
      UnitFont.Style = []
      TitleGap = 6
      Title = 'Heading'
      Units = 'deg'
    end
    object ledReceive: TLed
      Left = 14
      Top = 258
      Width = 24
      Height = 24
      Hint = 'Flashes for every datagram received'
      ShowHint = True
      Stretch = True
      Colour = Green
    end
    object lbReceive: TLabel
      Left = 44
      Top = 262
      Caption = 'Receive'
    end
    object ledLink: TLed
      Left = 108
      Top = 258
      Width = 24
      Height = 24
      Hint = 'Lit while the server listens; yellow while the syslog collector is away'
      ShowHint = True
      Stretch = True
      Colour = Blue
    end
    object lbLink: TLabel
      Left = 138
      Top = 262
      Caption = 'Link'
    end
    object ledError: TLed
      Left = 14
      Top = 296
      Width = 24
      Height = 24
      Hint = 'Lit after an error event'
      ShowHint = True
      Stretch = True
      Colour = Red
    end
    object lbError: TLabel
      Left = 44
      Top = 300
      Caption = 'Error'
    end
  end
  object lbPeers: TLabel
    Left = 218
    Top = 10
    Caption = 'Peers'
    Font.Color = clNavy
    Font.Height = -13
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object dvPeers: TDralView
    Left = 216
    Top = 30
    Width = 448
    Height = 314
    Columns = <
      item
        Caption = 'Peer'
        Width = 128
      end
      item
        Caption = 'Datagrams'
        Width = 80
      end
      item
        Caption = 'Last text'
        Width = 142
      end
      item
        Caption = 'Status'
        Width = 92
      end>
    GridLines = True
    ReadOnly = True
    TabOrder = 0
  end
  object lbStatus: TLabel
    Left = 216
    Top = 362
    Width = 456
    Height = 20
    AutoSize = False
    Caption = 'Not listening'
  end
  object btAbout: TButton
    Left = 8
    Top = 356
    Width = 96
    Height = 28
    Caption = 'About...'
    TabOrder = 1
    OnClick = btAboutClick
  end
  object btLog: TButton
    Left = 112
    Top = 356
    Width = 96
    Height = 28
    Caption = 'Show log'
    TabOrder = 2
    OnClick = btLogClick
  end
  object timFlash: TTimer
    Enabled = False
    Interval = 150
    OnTimer = FlashTimer
  end
  object ValWin1: TValWin
    OnScreen = True
  end
end
