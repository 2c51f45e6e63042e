# Writes the About picture into the About box's form file: the Picture.Data block of the form
# becomes the bitmap as form files keep pictures (the class name "TBitmap" with a length byte,
# the file's length in four little-endian bytes, then the BMP file), 32 bytes a line.
#
#   cmake -DNV_BITMAP=<About.bmp> -DNV_FORM=<About.dfm> -P FormPicture.cmake

file(READ "${NV_BITMAP}" bytes HEX)
file(SIZE "${NV_BITMAP}" size)
math(EXPR length_hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${length_hex}" 2 -1 length_hex)
string(LENGTH "${length_hex}" digits)
while(digits LESS 8)
    string(PREPEND length_hex "0")
    math(EXPR digits "${digits} + 1")
endwhile()
# Little-endian: the last pair of digits first.
set(length_le "")
foreach(at 6 4 2 0)
    string(SUBSTRING "${length_hex}" ${at} 2 pair)
    string(APPEND length_le "${pair}")
endforeach()
string(TOUPPER "07544269746D6170${length_le}${bytes}" data)
string(REGEX REPLACE "(................................................................)" "\\1\n      "
       data "${data}")
string(REGEX REPLACE "\n      $" "" data "${data}")

file(READ "${NV_FORM}" form)
string(FIND "${form}" "Picture.Data = {" start)
if(start LESS 0)
    message(FATAL_ERROR "${NV_FORM} has no Picture.Data block")
endif()
string(SUBSTRING "${form}" 0 ${start} head)
string(SUBSTRING "${form}" ${start} -1 rest)
string(FIND "${rest}" "}" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${rest}" ${end} -1 tail)
file(WRITE "${NV_FORM}" "${head}Picture.Data = {\n      ${data}}${tail}")
