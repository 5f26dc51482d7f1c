// expo-linking's createURL and parse on the desktop: a link into the app is
// a `tavrone://` link, the one scheme the desktop hands to this app (the
// page's own address is not a link anything outside can open).
const kScheme = 'tavrone';

export function createURL(path = '', { queryParams = {}, isTripleSlashed = false } = {}) {
  const query = Object.entries(queryParams)
    .filter(([, value]) => value != null)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`)
    .join('&');
  const tail = String(path).replace(/^\/+/, '');
  return `${kScheme}:${isTripleSlashed ? '///' : '//'}${tail}${query ? `?${query}` : ''}`;
}

export function parse(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return { hostname: null, path: url, queryParams: {}, scheme: null };
  }
  const queryParams = {};
  parsed.searchParams.forEach((value, key) => {
    queryParams[key] = value;
  });
  const path = parsed.pathname.replace(/^\/+/, '');
  return {
    hostname: parsed.hostname || null,
    path: path === '' ? null : decodeURIComponent(path),
    queryParams,
    scheme: parsed.protocol.replace(/:$/, ''),
  };
}
