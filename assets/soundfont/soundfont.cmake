# The SoundFonts, cut at build time by tq_sf2subset from Debian's General MIDI banks (deps/debian.txt):
#   FluidR3-PianoEP.sf2       fluid-soundfont-gm: grand piano 0 and electric piano 4 (the piano voice)
#   FluidR3-Arranger.sf2      fluid-soundfont-gm: the standard kit 128:0 and the basses 32 and 33
#   GeneralUser-Arranger.sf2  timgm6mb-soundfont: piano 0 and the basses 32 and 33 (the band's melodic bank)
#   TimGM6mb-GM.sf2           timgm6mb-soundfont: all 128 General MIDI programs and the standard kit
#                             128:0 (the score player's bank, about 6 MB)
# TimGM6mb writes 13.5 dB of attenuation into its piano's zones for players that apply 40 % of it
# (EMU's cards and FluidSynth do); the band's piano is cut with that 5.4 dB ("@-81" centibels), so a
# middle C of it sounds within about 2 dB of a bass note, as the mixer's style constants expect.
# The two FluidR3 banks (about 11 MB each) lie beside the program in bin/soundfont, where the engine
# looks first; the small melodic bank is in the asset table. Each bank's licence lies beside it.
set(TQ_SF2_FLUID /usr/share/sounds/sf2/FluidR3_GM.sf2 CACHE FILEPATH "Debian's FluidR3 General MIDI bank")
set(TQ_SF2_TIMGM /usr/share/sounds/sf2/TimGM6mb.sf2 CACHE FILEPATH "Debian's TimGM6mb General MIDI bank")
set(TQ_SF2_FLUID_LICENSE /usr/share/doc/fluid-soundfont-gm/copyright)
set(TQ_SF2_TIMGM_LICENSE /usr/share/doc/timgm6mb-soundfont/copyright)
foreach(input ${TQ_SF2_FLUID} ${TQ_SF2_TIMGM} ${TQ_SF2_FLUID_LICENSE} ${TQ_SF2_TIMGM_LICENSE})
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "${input} is missing: run scripts/setup (it installs fluid-soundfont-gm and timgm6mb-soundfont)")
  endif()
endforeach()

set(sf2_beside ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/soundfont)
set(sf2_table ${CMAKE_CURRENT_BINARY_DIR}/soundfont)
function(tq_soundfont out source name)
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND tq_sf2subset ${source} ${out} ${name} ${ARGN}
    DEPENDS tq_sf2subset ${source}
    COMMENT "Cutting the SoundFont ${name}"
    VERBATIM)
endfunction()
tq_soundfont(${sf2_beside}/FluidR3-PianoEP.sf2 ${TQ_SF2_FLUID} FluidR3-PianoEP 0:0 0:4)
tq_soundfont(${sf2_beside}/FluidR3-Arranger.sf2 ${TQ_SF2_FLUID} FluidR3-Arranger 128:0 0:32 0:33)
set(gm_programs "")
foreach(program RANGE 127)
  list(APPEND gm_programs 0:${program})
endforeach()
tq_soundfont(${sf2_beside}/TimGM6mb-GM.sf2 ${TQ_SF2_TIMGM} TimGM6mb-GM ${gm_programs} 128:0)
tq_soundfont(${sf2_table}/GeneralUser-Arranger.sf2 ${TQ_SF2_TIMGM} GeneralUser-Arranger 0:0@-81 0:32 0:33)
file(MAKE_DIRECTORY ${sf2_beside})
configure_file(${TQ_SF2_FLUID_LICENSE} ${sf2_beside}/FluidR3-LICENSE.txt COPYONLY)
configure_file(${TQ_SF2_TIMGM_LICENSE} ${sf2_beside}/TimGM6mb-LICENSE.txt COPYONLY)
add_custom_target(tq_soundfonts ALL
  DEPENDS ${sf2_beside}/FluidR3-PianoEP.sf2 ${sf2_beside}/FluidR3-Arranger.sf2 ${sf2_beside}/TimGM6mb-GM.sf2
          ${sf2_table}/GeneralUser-Arranger.sf2)

tq_asset("/assets/soundfont/GeneralUser-Arranger.sf2" ${sf2_table}/GeneralUser-Arranger.sf2 DEPENDS tq_soundfonts)
tq_asset("/assets/soundfont/GeneralUser-Arranger-LICENSE.txt" ${TQ_SF2_TIMGM_LICENSE})
