# The metronome's sounds, made at build time: tq_soundgen synthesises the clicks, the drum samples and
# the timer chime; espeak-ng speaks the count-in words, which tq_soundgen then pads so that each
# word's onset equals the onset the scheduler is told (the COUNT_IN_*_ONSET_MS constants).
find_program(ESPEAK_NG espeak-ng REQUIRED)
add_executable(tq_soundgen ${CMAKE_CURRENT_LIST_DIR}/soundgen.cpp)
target_link_libraries(tq_soundgen PRIVATE tq_base)
tq_warnings(tq_soundgen)

set(sound_dir ${CMAKE_CURRENT_BINARY_DIR}/sounds)
set(synth_sounds click.wav wood.wav timer_ting.wav)
foreach(kit main digital hihat kick sticks)
  list(APPEND synth_sounds clicks/${kit}_normal.wav clicks/${kit}_accent.wav)
endforeach()
foreach(drum kick_loud kick_soft snare hihat_kick hihat_snare hihat_alone hihat_16th)
  list(APPEND synth_sounds drums/${drum}.wav)
endforeach()
list(TRANSFORM synth_sounds PREPEND ${sound_dir}/ OUTPUT_VARIABLE synth_files)
add_custom_command(OUTPUT ${synth_files}
  COMMAND tq_soundgen synth ${sound_dir}
  DEPENDS tq_soundgen
  COMMENT "Synthesising the metronome's sounds"
  VERBATIM)

# Word, then its onset in ms (keep in step with ui/rhythm's sound_assets.h).
set(count_in_words one 37.7 two 81.4 three 93 four 83.9 five 44.5 six 101.2 and 27.1)
set(voice_files "")
list(LENGTH count_in_words n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET count_in_words ${i} word)
  list(GET count_in_words ${j} onset)
  set(spoken ${sound_dir}/spoken/${word}.wav)
  set(padded ${sound_dir}/voice/${word}.wav)
  add_custom_command(OUTPUT ${padded}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sound_dir}/spoken ${sound_dir}/voice
    COMMAND ${ESPEAK_NG} -v en -s 170 -w ${spoken} ${word}
    COMMAND tq_soundgen word ${spoken} ${padded} ${onset}
    DEPENDS tq_soundgen
    COMMENT "Speaking the count-in word \"${word}\""
    VERBATIM)
  list(APPEND voice_files ${padded})
endforeach()
add_custom_target(tq_metronome_sounds DEPENDS ${synth_files} ${voice_files})

foreach(sound IN LISTS synth_sounds)
  tq_asset("/assets/sounds/${sound}" ${sound_dir}/${sound} DEPENDS tq_metronome_sounds)
endforeach()
foreach(voice IN LISTS voice_files)
  get_filename_component(name ${voice} NAME)
  tq_asset("/assets/sounds/voice/${name}" ${voice} DEPENDS tq_metronome_sounds)
endforeach()
