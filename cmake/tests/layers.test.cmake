# Configures a small project of modules on every floor, once per case of links, and checks that the
# configure fails exactly when a library links a module on a higher floor, naming each such link.
#   cmake -DTQ_CMAKE_DIR=<cmake folder> -DWORK=<scratch folder> -DGENERATOR=<generator> -P layers.test.cmake
cmake_minimum_required(VERSION 3.25)

set(src ${WORK}/fixture)
file(REMOVE_RECURSE ${WORK})
set(modules platform/base platform/test_support ui/db ui/kit ui/rhythm ui/audio ui/metronome ui/newpiece
    ui/home ui/app src/shell)
file(WRITE ${src}/unit.c "int main(void) { return 0; }\n")
foreach(module IN LISTS modules)
  get_filename_component(leaf ${module} NAME)
  file(WRITE ${src}/${module}/CMakeLists.txt
       "add_library(tq_${leaf} STATIC ${src}/unit.c)\nadd_executable(${leaf}_tests ${src}/unit.c)\n")
endforeach()
file(APPEND ${src}/ui/db/CMakeLists.txt "add_library(tq_db_testing INTERFACE)\n")
file(WRITE ${src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(layers_fixture LANGUAGES C)
include(${TQ_CMAKE_DIR}/TarvelloModule.cmake)
set(TQ_MODULES ${modules})
foreach(module IN LISTS TQ_MODULES)
  add_subdirectory(\${module})
endforeach()
foreach(link IN LISTS TQ_LINKS)
  string(REPLACE \":\" \";\" link \${link})
  list(GET link 0 from)
  list(GET link 1 kind)
  list(GET link 2 to)
  target_link_libraries(\${from} \${kind} \${to})
endforeach()
tq_check_layers()
")

# Each case: its name, its links (from:kind:to, comma-separated), then "passes" or the lines the
# failure must name (|-separated).
set(cases
  "engine links a feature store privately#tq_audio:PRIVATE:tq_metronome#tq_audio (ui/audio, floor engine) links tq_metronome (ui/metronome, floor feature)"
  "the kit links the engine#tq_kit:PUBLIC:tq_audio#tq_kit (ui/kit, floor foundation) links tq_audio (ui/audio, floor engine)"
  "the rules link the engine#tq_rhythm:INTERFACE:tq_audio#tq_rhythm (ui/rhythm, floor rules) links tq_audio (ui/audio, floor engine)"
  "a feature links a screen and the app#tq_metronome:PRIVATE:tq_home,tq_newpiece:PUBLIC:tq_app#tq_metronome (ui/metronome, floor feature) links tq_home (ui/home, floor screens)|tq_newpiece (ui/newpiece, floor feature) links tq_app (ui/app, floor app)"
  "a production library links the test support#tq_db:PRIVATE:tq_test_support#tq_db (ui/db, floor foundation) links tq_test_support (platform/test_support, floor tests)"
  "a new interface folder is a feature, and links down or level pass#tq_audio:PUBLIC:tq_rhythm,tq_rhythm:PUBLIC:tq_base,tq_newpiece:PRIVATE:tq_audio,tq_metronome:PRIVATE:tq_newpiece,tq_home:PRIVATE:tq_newpiece,tq_app:PRIVATE:tq_home,tq_shell:PRIVATE:tq_app#passes"
  "tests and test-only libraries link any floor#tq_db_testing:INTERFACE:tq_test_support,db_tests:PRIVATE:tq_app,rhythm_tests:PRIVATE:tq_shell#passes"
)
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "#" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 links)
  list(GET parts 2 expect)
  string(REPLACE "," ";" links "${links}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${WORK}/build -G ${GENERATOR} "-DTQ_LINKS=${links}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "passes")
    if(NOT rc EQUAL 0)
      list(APPEND failures "${name}: the configure failed:\n${err}")
    endif()
  else()
    if(rc EQUAL 0)
      list(APPEND failures "${name}: the configure passed")
    endif()
    string(REPLACE "|" ";" lines "${expect}")
    string(FIND "${err}" "A module links one on a higher floor" at)
    if(at LESS 0)
      list(APPEND failures "${name}: no layering message in:\n${err}")
    endif()
    foreach(line IN LISTS lines)
      string(FIND "${err}" "${line}" at)
      if(at LESS 0)
        list(APPEND failures "${name}: \"${line}\" not named in:\n${err}")
      endif()
    endforeach()
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
