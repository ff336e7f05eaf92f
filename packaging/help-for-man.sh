#!/bin/sh
# corvane-join's --help as help2man reads sections: each heading ("SYNOPSIS") followed by a
# colon, and without the NAME section, which help2man writes from its --name.
# Usage (by help2man): help-for-man.sh CORVANE_JOIN --help
"$1" --help | sed -n '/^SYNOPSIS$/,$p' | sed 's/^\([A-Z][A-Z ]*\)$/\1:/'
