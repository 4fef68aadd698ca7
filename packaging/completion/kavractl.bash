# bash completion for kavractl: commands and their words, options, port names
# (the com links of the per-user port folder, /dev/serial/by-id, the usual
# serial devices, sim:) and files or folders where a command takes one.

_kavractl_ports() {
    local folder=${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/kavra-ports}
    [[ -n $folder ]] || folder=$HOME/.cache/kavra-ports
    local -a ports=()
    local entry
    for entry in "$folder"/com*; do
        [[ -e $entry && $entry != *.owner ]] && ports+=("${entry##*/}")
    done
    for entry in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        [[ -e $entry ]] && ports+=("$entry")
    done
    ports+=("sim:")
    printf '%s\n' "${ports[@]}"
}

_kavractl() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # --port=VALUE: bash splits the word at "=".
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == = ]]; then
        prev=$prev cur=""
    fi
    local commands="scan sysparam get set ack event measure tdrscan unlock analog selftest broadcast permit sn-db station history service-password sdi12 ports"
    local options="--port --baud --sn --sn-db --unlock --trace --no-echo-recognition --adapter-allowance --help --version"
    local groups="SystemPara DeviceConfiguration DeviceCalibration ProbeConfiguration ProbeCalibration ActionPara MeasurePara TpMoistPara ApplPara StatisPara ErrorPara EEPROM"

    # An option's value.
    case $prev in
        --port)
            mapfile -t COMPREPLY < <(compgen -W "$(_kavractl_ports)" -- "$cur")
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == sim: ]] && compopt -o nospace 2>/dev/null
            return
            ;;
        --baud)
            mapfile -t COMPREPLY < <(compgen -W "1200 2400 4800 9600 19200 38400" -- "$cur")
            return
            ;;
        --sn|--sn-db|--count|--station|--adapter-allowance|--since|--until|--limit)
            return
            ;;
        --result)
            mapfile -t COMPREPLY < <(compgen -W "PASS FAIL CANCELLED" -- "$cur")
            return
            ;;
        --media-from|--log)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
    esac

    # The command and its words so far (options and their values left out).
    local -a words=()
    local i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --port|--baud|--sn|--sn-db|--count|--media-from|--log|--station|--adapter-allowance|--since|--until|--result|--limit)
                [[ ${COMP_WORDS[i+1]:-} == = ]] && ((i++)); ((i++)) ;;
            -*|=) ;;
            *) words+=("$word") ;;
        esac
    done

    if [[ $cur == -* ]]; then
        local extra=""
        [[ ${words[0]:-} == sdi12 && ${words[1]:-} == measure ]] && extra="--concurrent --crc"
        [[ ${words[0]:-} == station ]] && extra="--count --media-from --log --station"
        [[ ${words[0]:-} == history ]] && extra="--json --compare --station --since --until --result --limit"
        mapfile -t COMPREPLY < <(compgen -W "$options $extra" -- "$cur")
        return
    fi

    local n=${#words[@]}
    if ((n == 0)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
    fi
    case ${words[0]} in
        ack)
            ((n == 1)) && mapfile -t COMPREPLY < <(compgen -W "long short range negative" -- "$cur")
            ;;
        permit)
            if ((n == 1)); then
                mapfile -t COMPREPLY < <(compgen -W "show free" -- "$cur")
            elif ((n == 2)); then
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                compopt -o filenames 2>/dev/null
            fi
            ;;
        sn-db)
            if ((n == 1)); then
                mapfile -t COMPREPLY < <(compgen -W "import export issue" -- "$cur")
            elif ((n == 2)) && [[ ${words[1]} == import || ${words[1]} == export ]]; then
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                compopt -o filenames 2>/dev/null
            fi
            ;;
        station)
            if ((n == 1)); then
                mapfile -t COMPREPLY < <(compgen -W "run" -- "$cur")
            elif ((n == 2)); then
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                compopt -o filenames 2>/dev/null
            fi
            ;;
        service-password)
            if ((n == 1)); then
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                compopt -o filenames 2>/dev/null
            fi
            ;;
        ports)
            if ((n == 1)); then
                mapfile -t COMPREPLY < <(compgen -W "bind unbind" -- "$cur")
            elif ((n == 2)); then
                mapfile -t COMPREPLY < <(compgen -W "com1 com2 com3 com4 com5 com6 com7 com8 com9" -- "$cur")
            elif ((n == 3)) && [[ ${words[1]} == bind ]]; then
                local -a names=()
                local entry
                for entry in /dev/serial/by-id/*; do
                    [[ -e $entry ]] && names+=("${entry##*/}")
                done
                mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
            fi
            ;;
        sdi12)
            ((n == 1)) && mapfile -t COMPREPLY < <(compgen -W "scan ident measure raw" -- "$cur")
            ;;
        get|set)
            # [SN] GROUP ...: the group follows the serial number, or comes
            # first with --sn.
            local sn_given=0
            [[ " ${COMP_WORDS[*]} " == *" --sn "* || " ${COMP_WORDS[*]} " == *" --sn="* ]] && sn_given=1
            ((n == 2 - sn_given)) && mapfile -t COMPREPLY < <(compgen -W "$groups" -- "$cur")
            ;;
        broadcast)
            ((n == 1)) && mapfile -t COMPREPLY < <(compgen -W "$groups" -- "$cur")
            ;;
    esac
}

complete -F _kavractl kavractl
