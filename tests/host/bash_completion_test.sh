#!/usr/bin/env bash
# quvo-host's completion as bash-completion runs it: the script sourced after
# bash-completion itself, each line completed at its end in a folder of
# sample files, and the candidates compared with those a person expects.
# Arguments: the bash-completion script, the completion script. Status 77
# (skipped) without bash-completion.
set -u
main=$1 script=$2
[[ -r $main ]] || exit 77
source "$main"
source "$script"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch photo.png SCAN.JPG scan.jpeg anim.gif notes.txt effect.so
mkdir out

failures=0
# completes LINE EXPECTED...: the candidates for LINE, completed at its end,
# are EXPECTED, in any order.
completes() {
    local line=$1
    shift
    COMP_LINE=$line
    COMP_POINT=${#line}
    # As readline splits the line: a last empty word when it ends in a blank.
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quvo_host quvo-host "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got want
    got=$(printf '%s\n' ${COMPREPLY[@]+"${COMPREPLY[@]}"} | sed '/^$/d' | sort | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        printf 'quvo-host completion of "%s":\n  got:  %s\n  want: %s\n' "$line" "$got" "$want"
        failures=$((failures + 1))
    fi
}

# Commands, and what stands for one.
completes 'quvo-host ap' apply
completes 'quvo-host ' apply shot list gui --help -h --version
completes 'quvo-host --v' --version

# Options, each command its own.
completes 'quvo-host apply --for' --format
completes 'quvo-host apply --out' --output --output-dir
completes 'quvo-host shot --out' --output
completes 'quvo-host list --pl' --plugin
completes 'quvo-host list --o'
completes 'quvo-host list --for'
completes 'quvo-host gui --he' --help
completes 'quvo-host gui --hi' --history-memory
completes 'quvo-host apply --red 5 --gr' --green

# An option given is not offered again, in either form; --slider is.
completes 'quvo-host apply --red 5 --red'
completes 'quvo-host apply --red=5 --red'
completes 'quvo-host apply -o x.png --outp' --output-dir
completes 'quvo-host apply -ox.png --outp' --output-dir
completes 'quvo-host apply --output=x.png --ou' --output-dir
completes 'quvo-host apply --jobs 2 -j'
completes 'quvo-host apply -j2 --jo'
completes 'quvo-host apply --slider Red=5 --sl' --slider
completes 'quvo-host apply --strip gps --str' --strip

# Fixed values, given apart or after '='.
# GIF is read, not written.
completes 'quvo-host apply --format j' jpg jpeg
completes 'quvo-host apply --format=w' webp
completes 'quvo-host apply --format g'
completes 'quvo-host apply --subsampling ' 444 422 420
completes 'quvo-host gui --subsampling=42' 422 420
completes 'quvo-host gui --scale 1' 1 1.25 1.5
completes 'quvo-host apply --strip ' gps camera all
completes 'quvo-host apply --mode colour' colour colour-dodge colour-burn
completes 'quvo-host apply --red '

# Files: inputs by the formats read, outputs by those written, folders
# alike; a module for --plugin.
completes 'quvo-host apply ' photo.png SCAN.JPG scan.jpeg anim.gif out
completes 'quvo-host gui s' scan.jpeg
completes 'quvo-host apply photo.png -o ' photo.png SCAN.JPG scan.jpeg out
completes 'quvo-host apply photo.png --output=' photo.png SCAN.JPG scan.jpeg out
completes 'quvo-host apply photo.png --output-dir ' out
completes 'quvo-host apply photo.png --mask ' photo.png SCAN.JPG scan.jpeg anim.gif out
completes 'quvo-host list --plugin ' effect.so out
completes 'quvo-host list '
completes 'quvo-host apply -- -'

# After '--', only files, whatever they start with.
touch -- -dash.png
completes 'quvo-host apply -- -' -dash.png

exit $((failures > 0))
