# Writes OUTPUT: the table kBuiltFiles of built_files.h, one entry for each
# of FILES (paths of built product files) with its name, size and SHA-256.
#   cmake -DOUTPUT=... "-DFILES=a;b;c" -P built_files.cmake
set(entries "")
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(SIZE "${path}" size)
  file(SHA256 "${path}" digest)
  string(REGEX REPLACE "(..)" "0x\\1, " bytes "${digest}")
  string(REGEX REPLACE ", $" "" bytes "${bytes}")
  string(APPEND entries "    { \"${name}\", ${size}, { ${bytes} } },\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Written by the build from the files it made; see built_files.h.
#pragma once

#include \"product/uninstall/built_files.h\"

const CBuiltFile kBuiltFiles[] = {
${entries}};
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
