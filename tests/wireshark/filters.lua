-- Loaded beside the dissector by dissector_test.py, so that one tshark run
-- answers many display filters: after the capture it prints, for the N-th
-- filter of SCALELINK_TEST_FILTERS (one a line), the frames it passes as
-- "#filter N: 3,5,8". tshark's own filter engine decides, as with -Y.
local filters = {}
for line in (os.getenv("SCALELINK_TEST_FILTERS") or ""):gmatch("[^\n]+") do
  filters[#filters + 1] = line
end

-- The dissector's fields exist only once every script is loaded, so the taps
-- are made when the capture is opened.
local made = false
local proto = Proto("scalelink_test_filters", "Display filters of the dissector test")
function proto.init()
  if made then
    return
  end
  made = true
  for i, filter in ipairs(filters) do
    local frames = {}
    local tap = Listener.new("frame", filter)
    function tap.packet(pinfo)
      frames[#frames + 1] = pinfo.number
    end
    function tap.draw()
      print(string.format("#filter %d: %s", i, table.concat(frames, ",")))
    end
  end
end
