# cinderlock_game_data_source(VAR): sets VAR to a generated C++ source that holds the
# game's data tables (sim/world/data/*.tsv) as sim::game_data::embedded_tables(),
# rebuilt when a table changes. Used by the simulator and by the fuzz targets, which
# compile the world without the library.
include(${CMAKE_CURRENT_LIST_DIR}/embed-files.cmake)
set(CINDERLOCK_GAME_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/../sim/world/data)

function(cinderlock_game_data_source var)
    cinderlock_embed_files(source NAMESPACE sim::game_data FUNCTION embedded_tables
        FILES ${CINDERLOCK_GAME_DATA_DIR}/models.tsv ${CINDERLOCK_GAME_DATA_DIR}/weapons.tsv
              ${CINDERLOCK_GAME_DATA_DIR}/sounds.tsv)
    set(${var} ${source} PARENT_SCOPE)
endfunction()
