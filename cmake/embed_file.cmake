# Writes a C++ source holding the bytes of IN as a std::string_view SYMBOL.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" body "${body}")
file(WRITE "${OUT}.tmp"
  "#include <string_view>\nnamespace quenlory::embedded {\n"
  "static const char ${SYMBOL}_data[] = {${body} '\\0'};\n"
  "extern const std::string_view ${SYMBOL};\n"
  "const std::string_view ${SYMBOL}(${SYMBOL}_data, ${size});\n}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
