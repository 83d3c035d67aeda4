-- Makes the scratch session of the Ardour check: a MIDI track "Orvo" with the plug-in as its
-- instrument and an audio track "Audio 1" to drop files on.
-- Run by ardour7-lua: make-session.lua SESSION_FOLDER SESSION_NAME VST3_CLASS_ID
-- Prints "ids ROUTE PROCESSOR", the ids that name the plug-in's window in the session file.

local folder, name, classId = arg[1], arg[2], arg[3]
assert(folder and name and classId, "usage: make-session.lua FOLDER NAME VST3_CLASS_ID")

AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session(folder, name, 48000)
assert(session, "could not create the session")

local info = ARDOUR.LuaAPI.new_plugin_info(classId, ARDOUR.PluginType.VST3)
assert(not info:isnil(), "Ardour does not know the plug-in: was the bundle scanned?")

local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local order = ARDOUR.PresentationInfo.max_order
local instruments = session:new_midi_track(midi, stereo, true, info, nil, nil, 1, "Orvo", order,
                                           ARDOUR.TrackMode.Normal, true, false)
assert(instruments:size() == 1, "could not add the MIDI track")
session:new_audio_track(2, 2, nil, 1, "Audio", order, ARDOUR.TrackMode.Normal, true, false)

for track in instruments:iter() do
    local plugin = track:nth_plugin(0)
    assert(not plugin:isnil() and plugin:display_name() == "Orvo", "the plug-in is not on the track")
    print("ids", track:to_stateful():id():to_s(), plugin:to_stateful():id():to_s())
end

session:save_state("", false, false, false, false, false)
close_session()
