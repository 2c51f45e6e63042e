object ProbeForm: TProbeForm
  Caption = 'Probe'
  ClientWidth = 120
  ClientHeight = 48
  object Led1: TLed
    Left = 8
    Top = 8
    Colour = Blue
  end
end
