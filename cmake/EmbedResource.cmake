# Turns one file into a C++ source that holds its bytes: cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DSYMBOL=...
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}
"// Generated from ${input_name}; do not edit.\n"
"namespace ${NAMESPACE}\n{\n"
"static const unsigned char data[] = {\n    ${bytes}0 };\n"
"extern const char* const ${SYMBOL} = reinterpret_cast<const char*>(data);\n"
"extern const int ${SYMBOL}Size = ${size};\n"
"}\n")
