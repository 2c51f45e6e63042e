object Probe: TResProbe
  Tag = 42
end
