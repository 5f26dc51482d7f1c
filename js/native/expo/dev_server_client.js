// Expo's development client for Metro's server (its HMR and message
// sockets, its own Fast Refresh runtime): there is no Metro server here, and
// `make dev` brings Fast Refresh itself. Left in, it opens sockets to an
// address that does not exist, which a narrowed content security policy
// refuses by throwing, and a second refresh runtime hooks React.
export {};
