object Probe: TResProbe
end
