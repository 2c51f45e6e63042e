object Station: TStation
  Left = 120
  Top = 80
  BorderStyle = bsSingle
  Caption = 'Station'
  ClientHeight = 252
  ClientWidth = 300
  object Log1: TDralLog
    Title = 'Station'
    FilePath = './log/'
    History = 0
  end
  object Udp1: TDralUdpSvr
    Active = True
    Bindings = <
      item
        IP = '127.0.0.1'
        Port = 7100
      end>
    OnUDPRead = UdpRead
    OnUDPEvent = UdpEvent
  end
  object Compass1: TCompass
    Left = 8
    Top = 8
    Width = 188
    Height = 236
    Title = 'Heading'
    Units = 'deg'
  end
  object Led1: TLed
    Left = 240
    Top = 24
    Width = 24
    Height = 24
    Colour = Green
  end
end
