# Two Debian packages from one build: `cpack -G DEB` in the build folder (scripts/package.sh
# configures one with the prefix /usr, which Debian packages use).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zestorama)
set(CPACK_PACKAGE_VENDOR "The Zestorama developers")
set(CPACK_PACKAGE_CONTACT "${ZEST_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZEST_HOMEPAGE}")
# The packages install where this build's paths point (the unit names its program by them).
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
# Packing only installs what is built (scripts/package.sh builds first): the package test must not
# start a build of every target in a folder where only some are wanted.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game scores)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends come from the libraries each program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME zestorama)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The texts are drawn in DejaVu, read from the system's font folder rather than linked.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "fonts-dejavu-core")
# Links open in the browser and cards are saved to the pictures folder through these when present.
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "xdg-utils, xdg-user-dirs")
set(CPACK_DEBIAN_GAME_PACKAGE_SUGGESTS "zestorama-scores")
# The first line is the summary; CPack indents the rest as Debian wants.
set(CPACK_COMPONENT_GAME_DESCRIPTION "knife-throwing fruit game with a cocktail mixer
Zestorama is a casual portrait game: tap to throw a knife at a spinning
wheel of fruit, cut several at once for a combo, and watch the halves
fall into the mixer, which turns a full load into a cocktail that pays
coins. Levels bring new fruit, bombs, cocktails and badges; lives and a
timer keep every attempt tense; coins buy knives in the shop. An online
leaderboard runs on the game's own score service.")

set(CPACK_DEBIAN_SCORES_PACKAGE_NAME zestorama-scores)
set(CPACK_DEBIAN_SCORES_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SCORES_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SCORES_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_LIST_DIR}/postinst;${CMAKE_CURRENT_LIST_DIR}/prerm;${CMAKE_CURRENT_LIST_DIR}/postrm")
set(CPACK_COMPONENT_SCORES_DESCRIPTION "score service for the Zestorama game
The leaderboard and avatar service that the Zestorama game talks to
over HTTP: one entry per device, four pages of score bands, and avatar
pictures. It keeps its data in SQLite, or in PostgreSQL for many
players. The package runs it under systemd as a user of its own, with
its database in /var/lib/zestorama-scores.")

include(CPack)
