# Helpers that turn a source directory into a library target.

# An object library of the .cpp files in dir (below it too when recurse); dir
# is relative to this project's source directory.
function(kw_object_library name dir recurse)
  if(recurse)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  endif()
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
