import { Platform } from 'react-native-web';

export default Platform;
