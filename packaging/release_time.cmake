# The time that the release files carry, in seconds since 1970:
# SOURCE_DATE_EPOCH, which `scripts/workflow release` sets to the time of
# the commit, or else a fixed one, so that a build by hand makes the same
# bytes as another.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(release_time $ENV{SOURCE_DATE_EPOCH})
else()
    # 2000-01-01 00:00:00 UTC
    set(release_time 946684800)
endif()
