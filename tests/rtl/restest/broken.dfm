object Broken: TBrokenProbe
  Tag = 1
  Tga = 2
end
