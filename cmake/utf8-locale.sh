# Sourced by every command that runs Wine (cmake/wine-run.sh and the scripts). Wine turns Windows file
# names into Unix ones in the character set of the locale it runs under, and under the POSIX locale (a
# machine or container where no locale is set) every name outside ASCII fails to open. So a caller's
# UTF-8 locale is kept as it is (the dialog-language tests choose theirs through LC_ALL), and any other
# is replaced by C.UTF-8, which every Debian system has. The check goes by the locale's name, not by
# what the C library makes of it: a UTF-8 locale that is not installed still tells Wine the language.
use_utf8_locale() {
  local current=${LC_ALL:-${LC_CTYPE:-${LANG:-}}}
  if ! [[ ${current,,} =~ \.utf-?8(@.*)?$ ]]; then
    export LC_ALL=C.UTF-8
  fi
}
use_utf8_locale
