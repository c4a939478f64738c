# cinderlock_game_data_source(VAR): sets VAR to a generated C++ source that holds the
# game's data tables (sim/world/data/*.tsv), rebuilt when a table changes. Used by the
# simulator and by the fuzz targets, which compile the world without the library.
set(CINDERLOCK_GAME_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/../sim/world/data)
set(CINDERLOCK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed-game-data.cmake)

function(cinderlock_game_data_source var)
    set(tables ${CINDERLOCK_GAME_DATA_DIR}/models.tsv ${CINDERLOCK_GAME_DATA_DIR}/weapons.tsv
               ${CINDERLOCK_GAME_DATA_DIR}/sounds.tsv)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/game_data_tables.cpp)
    add_custom_command(
        OUTPUT ${source}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} "-DINPUTS=${tables}"
                -P ${CINDERLOCK_EMBED_SCRIPT}
        DEPENDS ${tables} ${CINDERLOCK_EMBED_SCRIPT}
        COMMENT "Embedding the game's data tables"
        VERBATIM)
    set(${var} ${source} PARENT_SCOPE)
endfunction()
