# Every file the interface loads at run time, by its key on the app origin (tarvello://app<key>).
# Compiled QML stays in Qt's resources; everything else is listed here.
#   tq_asset(<key> <file> [SCRIPT] [DEPENDS <target that makes the file>])

set(npm ${TQ_NPM_DIR})
set(icons ${CMAKE_CURRENT_BINARY_DIR}/icons)

# The entry document and the folder record the QML engine asks for beside it. The interface names its
# own entry document with set_property(GLOBAL PROPERTY TQ_ENTRY_DOCUMENT <file>); until then a blank one.
get_property(entry_document GLOBAL PROPERTY TQ_ENTRY_DOCUMENT)
if(NOT entry_document)
  set(entry_document ${CMAKE_CURRENT_SOURCE_DIR}/page/index.qml)
endif()
tq_asset("/index.qml" ${entry_document})
tq_asset("/qmldir" ${CMAKE_CURRENT_SOURCE_DIR}/page/qmldir)

# The product icon set, drawn from icons/tarvello.svg at build time.
tq_asset("/favicon.ico" ${icons}/favicon.ico DEPENDS tq_product_icons)
tq_asset("/assets/icons/icon.ico" ${icons}/icon.ico DEPENDS tq_product_icons)
foreach(size 16 24 32 48 64 256)
  tq_asset("/assets/icons/${size}x${size}.png" ${icons}/${size}x${size}.png DEPENDS tq_product_icons)
endforeach()

# Fonts, with their licences beside them (scripts/fetch-npm-data).
set(bravura ${npm}/vexflow-fonts-bravura-1.0.2)
tq_asset("/assets/fonts/Bravura.otf" ${bravura}/bravura.otf)
tq_asset("/assets/fonts/Bravura-metadata.json" ${bravura}/metadata.json)
tq_asset("/assets/fonts/Bravura-OFL.txt" ${bravura}/LICENSE.txt)
set(musejazz ${npm}/vexflow-fonts-musejazztext-1.0.1)
tq_asset("/assets/fonts/MuseJazzText.otf" ${musejazz}/musejazztext.otf)
tq_asset("/assets/fonts/MuseJazzText-OFL.txt" ${musejazz}/LICENSE.txt)
set(instrument ${npm}/expo-google-fonts-instrument-sans-0.4.2)
tq_asset("/assets/fonts/InstrumentSans-SemiBold.ttf" ${instrument}/600SemiBold/InstrumentSans_600SemiBold.ttf)
tq_asset("/assets/fonts/InstrumentSans-OFL.txt" ${instrument}/LICENSE_FONT)
# The splash's handwriting face.
set(caveat ${npm}/expo-google-fonts-caveat-0.4.2)
tq_asset("/assets/fonts/Caveat-Regular.ttf" ${caveat}/400Regular/Caveat_400Regular.ttf)
tq_asset("/assets/fonts/Caveat-OFL.txt" ${caveat}/LICENSE_FONT)

# The drummer pictures of the built-in grooves, drawn for this program in the icon set's style.
foreach(groove rock funk dance blues swing)
  tq_asset("/assets/drummers/${groove}.svg" ${CMAKE_CURRENT_SOURCE_DIR}/drummers/${groove}.svg)
endforeach()

# The metronome's clicks, drum samples, timer chime and count-in words, made at build time.
include(${CMAKE_CURRENT_SOURCE_DIR}/sounds/sounds.cmake)

# The tour's demo score ("Oh! Susanna" as Guitar Pro 7: sixteen bars of the tune with its chord names
# over a second guitar accompanying it, both in notation and tablature), written once by the notation
# tests' own writer: build/tests/make_notation_fixtures <folder> (demo-oh-susanna.gp).
tq_asset("/assets/demo/oh-susanna.gp" ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo-oh-susanna.gp)

# The tour's demo backing "Pocket Groove" (22.56 s) and its stems, played by our own band through the
# engine's arranger voices and coded with LAME by bench/band/make_demo_backing <folder>. Kept here, not
# made by each build: the band reads its SoundFonts from this very table.
foreach(part "" "-drums" "-bass" "-other" "-vocals")
  tq_asset("/assets/demo/pocket-groove${part}.mp3" ${CMAKE_CURRENT_SOURCE_DIR}/demo/pocket-groove${part}.mp3)
endforeach()

# The SoundFonts of the piano voice and the band, cut from Debian's banks at build time by the
# subsetter over the engine's SoundFont reader (so only with both in the build).
if("ui/audio" IN_LIST TQ_MODULES AND "tools/sf2subset" IN_LIST TQ_MODULES)
  include(${CMAKE_CURRENT_SOURCE_DIR}/soundfont/soundfont.cmake)
endif()

# The band's patterns and meter cells, compiled from assets/arranger/src at build time.
if("tools/bandcontent" IN_LIST TQ_MODULES)
  get_property(band_dir GLOBAL PROPERTY TQ_BAND_CONTENT_DIR)
  tq_asset("/assets/arranger/patterns/index.json" ${band_dir}/patterns/index.json DEPENDS tq_band_content)
  tq_asset("/assets/arranger/cells/index.json" ${band_dir}/cells/index.json DEPENDS tq_band_content)
endif()
