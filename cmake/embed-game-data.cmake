# Writes OUTPUT, a C++ source holding each of the game's data tables as one string,
# so the simulator carries its data and runs from any folder, on any platform.
# Run as: cmake -DOUTPUT=file.cpp -DINPUTS="a.tsv;b.tsv" -P embed-game-data.cmake
set(body "// Generated from sim/world/data/*.tsv at build time; edit those, not this.\n")
string(APPEND body "#include \"world/game_data.h\"\n\nnamespace sim::game_data {\n\n")
foreach(input IN LISTS INPUTS)
    get_filename_component(stem ${input} NAME_WE)
    file(READ ${input} text)
    if(text MATCHES "\\)tsv\"")
        message(FATAL_ERROR "${input} holds the raw string's closing delimiter")
    endif()
    string(APPEND body "std::string_view ${stem}_tsv() {\n    return R\"tsv(${text})tsv\";\n}\n\n")
endforeach()
string(APPEND body "} // namespace sim::game_data\n")
file(WRITE ${OUTPUT} "${body}")
