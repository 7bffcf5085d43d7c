#!/usr/bin/env bash
# Sources velbrook-cli's bash completion and completes command lines the way
# bash does (COMP_WORDS, COMP_CWORD), with the velbrook-cli given:
#   check_completion.sh COMPLETION_FILE VELBROOK_CLI
set -u
completion=$1
cli=$2
# The completion must load into a plain bash, without bash-completion.
# shellcheck source=/dev/null
source "$completion" || { echo "sourcing $completion failed"; exit 1; }
if [[ $(complete -p velbrook-cli 2>/dev/null) != "complete -F _velbrook_cli velbrook-cli" ]]; then
    echo "velbrook-cli has no completion after sourcing $completion"
    exit 1
fi

failures=0
# expect "WORDS OFFERED" WORD... : the last WORD is the one completed.
expect()
{
    local wanted=$1
    shift
    COMP_WORDS=("$cli" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _velbrook_cli velbrook-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$wanted" ]]; then
        echo "completing [$*]: got [$got], expected [$wanted]"
        failures=$((failures + 1))
    fi
}

commands=$("$cli" names commands | sort | tr '\n' ' ')
commands=${commands% }
for c in ports identify read write get set dump load diff raw; do
    [[ " $commands " == *" $c "* ]] || { echo "no command $c among [$commands]"; failures=$((failures + 1)); }
done
[[ " $commands " != *" names "* ]] || { echo "names is offered as a command"; failures=$((failures + 1)); }

expect "$commands" ""
expect "read" "re"
expect "diff dump" "d"
expect "$commands" --chip QS8610 ""
expect "--chip" --ch
expect "--demo --device-id" --de
expect "QS8610 QS8620" --chip QS86
expect "QM5360_EVB_v1_0 QM5360_EVB_v2_0" --json --chip QM5360_E
expect "QS8610 QS8620" --chip = QS86
expect "CR1 CR2 CR3 CR4" --chip QS8610 read C
expect "all" --chip QS8610 read a
expect "SR1 SR2 SR3 SR4 SR5 SR6 SR7" --chip QS8610 --json write S
expect "SR1 SR2 SR3 SR4 SR5 SR6 SR7" --chip = QS8610 write S
expect "SR1 SR2 SR3 SR4 SR5 SR6 SR7" --port /dev/ttyACM0 --chip QS8610 --settle 0 write S
expect "SR1 SR2 SR3 SR4 SR5 SR6 SR7" read --chip QS8610 S
expect "" --chip QS8610 read CR1 ""
expect "" read C
expect "" --chip QS9999 read C
expect "SR1.OPENCoilFault SR1.OverCurrentFault SR1.OverTempFault SR1.OverTempWarning" \
    --chip QS8610 get SR1.O
expect "MRCONF0.Direction" --chip QM5360_EVB_v2_0 set MRCONF0.Di
expect "" --chip QM5360_EVB_v2_0 set MRCONF0.Direction ""
expect "" --settle ""
expect "" --chip QS8610 raw ""
# A register file's argument, and run's file of commands, complete file names.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/regs.csv" "$files/other.csv"
expect "$files/regs.csv" --chip QS8610 load "$files/r"
expect "$files/regs.csv" --chip QS8610 --keep-going run "$files/r"

if ((failures)); then
    echo "$failures completion(s) wrong"
    exit 1
fi
echo "velbrook-cli completion: all cases offered what they should"
