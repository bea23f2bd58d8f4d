# Initial cache for the test and demo builds: every operator host points at
# the local operator site (tools/operator_site.py) on loopback. libcurl maps
# *.localhost names to 127.0.0.1 by itself, also under Wine.
# The domains carry the site's port: an operator address is one where the
# domain is followed by "/".
set(KTS_MAIN_DOMAIN "zorvo.localhost:18080" CACHE STRING "")
set(KTS_CDN_DOMAIN "zorvocdn.localhost:18080" CACHE STRING "")
set(KTS_GAME_DOMAIN "zorvogame.localhost:18080" CACHE STRING "")
set(KTS_MAIN_HOST "www.zorvo.localhost:18080" CACHE STRING "")
set(KTS_GAME_ENTRY_HOST "s1.zorvogame.localhost:18080" CACHE STRING "")
set(KTS_STATS_HOST "stat.zorvo.localhost:18080" CACHE STRING "")
set(KTS_PAYMENT_HOST "pay.zorvo.localhost:18080" CACHE STRING "")
set(KTS_CENTRE_HOST "game.zorvo.localhost:18080" CACHE STRING "")
