# Writes OUTPUT, a C++ source defining one constant per input file holding the
# file's text, so the library carries its page and script with it.
# -DOUTPUT=file.cpp -DINPUTS="name=path;name=path"
set(text "// Made by embed.cmake from the page and script sources; do not edit.\n")
string(APPEND text "#include \"platform/react/embedded_page.h\"\n\nnamespace platform::react {\n\n")
foreach(pair ${INPUTS})
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" content)
  string(APPEND text "extern char const ${name}[] = R\"tavrone_embed(${content})tavrone_embed\";\n\n")
endforeach()
string(APPEND text "}  // namespace platform::react\n")
file(WRITE "${OUTPUT}" "${text}")
