# Helpers that turn a source directory into a library target.

# An object library of the .cpp files in dir (below it too when recurse),
# without those below the directories named after EXCLUDE (the layers of
# their own inside dir); directories are relative to this project's source
# directory.
function(kw_object_library name dir recurse)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" EXCLUDE)
  if(recurse)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  endif()
  foreach(sub ${arg_EXCLUDE})
    file(GLOB_RECURSE excluded CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${sub}/*.cpp)
    if(excluded)
      list(REMOVE_ITEM srcs ${excluded})
    endif()
  endforeach()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp ${srcs})
  target_link_libraries(${name} PUBLIC kw_headers)
endfunction()

# A static library of the given object libraries, linked to the layer beneath.
function(kw_layer name below)
  set(objs "")
  foreach(o ${ARGN})
    list(APPEND objs $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${name} STATIC ${objs})
  target_link_libraries(${name} PUBLIC ${below})
endfunction()
