# bash completion for velbrook-cli: its options, commands, the chips, and a
# chip's register and REG.FIELD names, all asked from the program itself
# ("velbrook-cli names ..."), so they follow the installed version.
# Needs nothing from the bash-completion package beyond being sourced.

_velbrook_cli()
{
    local cli=${COMP_WORDS[0]/#\~/$HOME}
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # What the command line holds so far: the chip, the command and how many
    # of its arguments come before the word completed. "--chip=NAME" arrives
    # split at the "=" when "=" breaks words (bash's default).
    local chip= command= argument=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --chip | --port | --device-id | --settle | --timeout)
            if [[ ${COMP_WORDS[i + 1]} == = ]]; then
                ((i++))
            fi
            [[ $word == --chip ]] && chip=${COMP_WORDS[i + 1]}
            ((i++))
            ;;
        --chip=*) chip=${word#--chip=} ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then
                command=$word
            else
                ((argument++))
            fi
            ;;
        esac
    done

    # The value of an option: after "--chip" or after "--chip=".
    local option=$prev
    if [[ $prev == = && COMP_CWORD -ge 2 ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        option=$prev
        cur=
    fi
    case $option in
    --chip)
        mapfile -t COMPREPLY < <(compgen -W "$("$cli" names chips 2>/dev/null)" -- "$cur")
        return
        ;;
    --port)
        compopt -o filenames 2>/dev/null || true
        mapfile -t COMPREPLY < <(compgen -f -- "${cur:-/dev/tty}")
        return
        ;;
    --device-id | --settle | --timeout)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        options=$("$cli" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$("$cli" names commands 2>/dev/null)" -- "$cur")
        return
    fi

    local names=
    case $command:$argument in
    read:0)
        names="all $("$cli" --chip "$chip" names registers 2>/dev/null)"
        ;;
    write:0)
        names=$("$cli" --chip "$chip" names registers 2>/dev/null)
        ;;
    get:0 | set:0)
        names=$("$cli" --chip "$chip" names fields 2>/dev/null)
        ;;
    dump:0 | load:0 | diff:0 | header:0 | run:0)
        compopt -o filenames 2>/dev/null || true
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    *)
        return
        ;;
    esac
    [[ -n $chip ]] || return
    mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
}
complete -F _velbrook_cli velbrook-cli
